#include "services/mail/mime_message.h"

#include "common/files.h"
#include "services/mail/mail_connection.h"

#include <QMimeDatabase>

// GMime's headers use "signals" as a member name, which Qt defines away.
#undef signals
#include <gmime/gmime.h>

#include <cstdio>
#include <mutex>
#include <random>

namespace kestrun {

namespace {

void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

template <class T>
struct TUnref
{
    void operator()(T *object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <class T>
using TGObject = std::unique_ptr<T, TUnref<T>>;

struct TGFree
{
    void operator()(void *p) const { g_free(p); }
};
using TGString = std::unique_ptr<char, TGFree>;

// Text from a script as GMime wants it: UTF-8 when it is valid UTF-8, else
// read as ISO-8859-1 (the designed character set).
std::string asUtf8(const std::string &text)
{
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return text;
    TGString converted(
        g_convert(text.data(), static_cast<gssize>(text.size()), "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr));
    return converted ? std::string(converted.get()) : std::string();
}

const char *orNull(const std::string &text) { return text.empty() ? nullptr : text.c_str(); }
std::string orEmpty(const char *text) { return text ? std::string(text) : std::string(); }

// CR LF, a lone CR and a lone LF all become one `lineEnd`.
std::string normalisedLines(const std::string &text, const char *lineEnd)
{
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += lineEnd;
        } else if (c == '\n') {
            out += lineEnd;
        } else {
            out += c;
        }
    }
    return out;
}

TGObject<GMimeDataWrapper> contentOf(const std::string &bytes)
{
    TGObject<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    return TGObject<GMimeDataWrapper>(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
}

TGObject<GMimeObject> textPart(const std::string &text)
{
    const bool utf8 = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
    TGObject<GMimeTextPart> part(g_mime_text_part_new_with_subtype("plain"));
    g_mime_text_part_set_charset(part.get(), utf8 ? "utf-8" : "iso-8859-1");
    g_mime_part_set_content(GMIME_PART(part.get()), contentOf(normalisedLines(text, "\n")).get());
    g_mime_part_set_content_encoding(
        GMIME_PART(part.get()),
        g_mime_part_get_best_content_encoding(GMIME_PART(part.get()), GMIME_ENCODING_CONSTRAINT_7BIT));
    return TGObject<GMimeObject>(GMIME_OBJECT(part.release()));
}

TGObject<GMimeObject> attachmentPart(const std::string &path)
{
    std::string bytes, reason;
    if (!ReadWholeFile(path, bytes, reason))
        throw EMailError("Cannot read the attachment " + path + ": " + reason);
    static const QMimeDatabase types;
    const std::string type =
        types.mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchExtension).name().toStdString();
    const std::size_t slash = type.find('/');
    TGObject<GMimePart> part(slash == std::string::npos ? g_mime_part_new_with_type("application", "octet-stream")
                                                        : g_mime_part_new_with_type(type.substr(0, slash).c_str(),
                                                                                    type.substr(slash + 1).c_str()));
    g_mime_object_set_disposition(GMIME_OBJECT(part.get()), GMIME_DISPOSITION_ATTACHMENT);
    const std::size_t cut = path.find_last_of('/');
    g_mime_part_set_filename(part.get(), asUtf8(cut == std::string::npos ? path : path.substr(cut + 1)).c_str());
    g_mime_part_set_content(part.get(), contentOf(bytes).get());
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    return TGObject<GMimeObject>(GMIME_OBJECT(part.release()));
}

void addAddresses(GMimeMessage *message, GMimeAddressType type, const std::vector<TMailAddress> &list)
{
    for (const TMailAddress &a : list)
        g_mime_message_add_mailbox(message, type, orNull(asUtf8(a.Name)), a.Address.c_str());
}

std::string hostDomain()
{
    const std::string &host = MailHostName();
    return host.empty() ? "localhost" : host;
}

// Unique words for Message-IDs and part boundaries. GMime's own read
// /dev/urandom anew for each one; a generator seeded once per process
// serves as well, as uniqueness is all they need.
std::string uniqueWord()
{
    static std::mutex lock;
    static std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    static std::uint64_t count = 0;
    std::uint64_t a, b;
    {
        std::lock_guard<std::mutex> guard(lock);
        a = generator();
        b = generator() ^ ++count;
    }
    char text[40];
    std::snprintf(text, sizeof text, "%016llX%016llX", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return text;
}

void flatten(InternetAddressList *list, std::vector<TMailAddress> &out)
{
    if (!list)
        return;
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress *a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(a)) {
            flatten(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
            out.push_back({orEmpty(internet_address_get_name(a)),
                           orEmpty(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)))});
        }
    }
}

bool isAttachment(GMimeObject *object)
{
    GMimeContentDisposition *disposition = g_mime_object_get_content_disposition(object);
    if (disposition && g_mime_content_disposition_is_attachment(disposition))
        return true;
    if (GMIME_IS_PART(object))
        return g_mime_part_get_filename(GMIME_PART(object)) != nullptr;
    return g_mime_object_get_content_disposition_parameter(object, "filename") != nullptr;
}

std::string attachmentName(GMimeObject *object)
{
    if (GMIME_IS_PART(object))
        return orEmpty(g_mime_part_get_filename(GMIME_PART(object)));
    return orEmpty(g_mime_object_get_content_disposition_parameter(object, "filename"));
}

std::string mimeType(GMimeObject *object)
{
    GMimeContentType *type = g_mime_object_get_content_type(object);
    TGString text(type ? g_mime_content_type_get_mime_type(type) : nullptr);
    return text ? std::string(text.get()) : std::string("text/plain");
}

} // namespace

std::string BuildMailData(const TOutgoingMail &mail)
{
    initGMime();
    TGObject<GMimeMessage> message(g_mime_message_new(TRUE));
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, orNull(asUtf8(mail.From.Name)),
                               mail.From.Address.c_str());
    addAddresses(message.get(), GMIME_ADDRESS_TYPE_TO, mail.To);
    addAddresses(message.get(), GMIME_ADDRESS_TYPE_CC, mail.Cc);
    g_mime_message_set_subject(message.get(), asUtf8(mail.Subject).c_str(), nullptr);
    GDateTime *now = g_date_time_new_now_local();
    g_mime_message_set_date(message.get(), now);
    g_date_time_unref(now);
    g_mime_message_set_message_id(message.get(), (uniqueWord() + "@" + hostDomain()).c_str());

    TGObject<GMimeObject> body = textPart(mail.Text);
    if (mail.Attachments.empty()) {
        g_mime_message_set_mime_part(message.get(), body.get());
    } else {
        TGObject<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
        g_mime_multipart_set_boundary(mixed.get(), ("=-" + uniqueWord()).c_str());
        g_mime_multipart_add(mixed.get(), body.get());
        for (const std::string &path : mail.Attachments)
            g_mime_multipart_add(mixed.get(), attachmentPart(path).get());
        g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
    }

    // CR LF line ends, and the SMTP filter doubles each leading ".".
    GMimeFormatOptions *options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    TGObject<GMimeStream> memory(g_mime_stream_mem_new());
    TGObject<GMimeStream> filtered(g_mime_stream_filter_new(memory.get()));
    TGObject<GMimeFilter> stuffing(g_mime_filter_smtp_data_new());
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), stuffing.get());
    const gint64 written = g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), options, filtered.get());
    g_mime_stream_flush(filtered.get());
    g_mime_format_options_free(options);
    if (written < 0)
        throw EMailError("Cannot build the message");
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
    std::string data(reinterpret_cast<const char *>(bytes->data), bytes->len);
    if (data.size() < 2 || data.compare(data.size() - 2, 2, "\r\n") != 0)
        data += "\r\n";
    return data;
}

std::string SafeAttachmentName(const std::string &name, int number)
{
    const std::size_t cut = name.find_last_of("/\\");
    std::string single = cut == std::string::npos ? name : name.substr(cut + 1);
    bool control = false;
    for (unsigned char c : single)
        control = control || c < 0x20 || c == 0x7f;
    if (single.empty() || single == "." || single == ".." || control)
        return "attachment" + std::to_string(number);
    return single;
}

struct TReceivedMail::TData
{
    TGObject<GMimeMessage> message;
    std::vector<GMimeObject *> attachments; // owned by the message
};

TReceivedMail::TReceivedMail(const std::string &source)
    : data_(std::make_unique<TData>())
{
    initGMime();
    TGObject<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(source.data(), source.size()));
    TGObject<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    data_->message.reset(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!data_->message)
        data_->message.reset(g_mime_message_new(TRUE));

    bool textFound = false;
    // Leaves in order; a multipart's children are walked, an embedded
    // message is one leaf.
    std::vector<GMimeObject *> pending;
    if (GMimeObject *top = g_mime_message_get_mime_part(data_->message.get()))
        pending.push_back(top);
    while (!pending.empty()) {
        GMimeObject *object = pending.back();
        pending.pop_back();
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart *multipart = GMIME_MULTIPART(object);
            for (int i = g_mime_multipart_get_count(multipart) - 1; i >= 0; --i)
                pending.push_back(g_mime_multipart_get_part(multipart, i));
            continue;
        }
        if (isAttachment(object)) {
            data_->attachments.push_back(object);
            attachments_.push_back(
                {SafeAttachmentName(attachmentName(object), static_cast<int>(attachments_.size()) + 1),
                 mimeType(object)});
            continue;
        }
        if (!GMIME_IS_TEXT_PART(object))
            continue;
        TGString text(g_mime_text_part_get_text(GMIME_TEXT_PART(object)));
        const std::string lines = text ? normalisedLines(text.get(), "\r\n") : std::string();
        if (!textFound) {
            textBody_ = lines;
            textFound = !lines.empty();
        } else {
            htmlBody_ = lines;
        }
    }
}

TReceivedMail::~TReceivedMail() = default;

std::string TReceivedMail::Subject() const { return orEmpty(g_mime_message_get_subject(data_->message.get())); }

TMailAddress TReceivedMail::From() const
{
    std::vector<TMailAddress> list;
    flatten(g_mime_message_get_from(data_->message.get()), list);
    return list.empty() ? TMailAddress{} : list.front();
}

std::vector<TMailAddress> TReceivedMail::To() const
{
    std::vector<TMailAddress> list;
    flatten(g_mime_message_get_to(data_->message.get()), list);
    return list;
}

std::vector<TMailAddress> TReceivedMail::Cc() const
{
    std::vector<TMailAddress> list;
    flatten(g_mime_message_get_cc(data_->message.get()), list);
    return list;
}

std::string TReceivedMail::MessageId() const
{
    std::string id = orEmpty(g_mime_object_get_header(GMIME_OBJECT(data_->message.get()), "Message-ID"));
    const std::size_t first = id.find_first_not_of(" \t\r\n");
    const std::size_t last = id.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : id.substr(first, last - first + 1);
}

bool TReceivedMail::Date(std::int64_t &unixSeconds) const
{
    GDateTime *date = g_mime_message_get_date(data_->message.get());
    if (!date)
        return false;
    unixSeconds = g_date_time_to_unix(date);
    return true;
}

bool TReceivedMail::AttachmentContent(int index, std::string &bytes) const
{
    if (index < 1 || static_cast<std::size_t>(index) > data_->attachments.size())
        return false;
    GMimeObject *object = data_->attachments[static_cast<std::size_t>(index) - 1];
    TGObject<GMimeStream> memory(g_mime_stream_mem_new());
    if (GMIME_IS_PART(object)) {
        if (GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(object)))
            g_mime_data_wrapper_write_to_stream(content, memory.get());
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        if (GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
            g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, memory.get());
    }
    GByteArray *array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
    bytes.assign(reinterpret_cast<const char *>(array->data), array->len);
    return true;
}

} // namespace kestrun
