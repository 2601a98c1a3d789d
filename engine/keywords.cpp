#include "engine/keywords.h"

#include "common/text.h"
#include "engine/arguments.h"

#include <algorithm>
#include <vector>

namespace kestrun {

const std::array<const char *, kKeywordCount> CommandKeywords = {
    "UNKNOWN", // 0
    "NONSTATEMENT",
    "HOST=",
    "USER=",
    "PASSWORD=",
    "PORT=",
    "PROXY=",
    "PROXYPORT=",
    "PROXYUSER=",
    "PROXYPASSWORD=",
    "TIMEOUT=", // 10
    "SERVERTYPE=",
    "TRANSTIMEOUT",
    "NODIALOGS",
    "SHOWDIALOGS",
    "SENDEMAIL",
    "ADDATTACHMENT",
    "ADDRECIPIENT",
    "ADDCCRECIPIENT",
    "ADDBCCRECIPIENT",
    "CONNECT", // 20
    "DISCONNECT",
    "CHMOD",
    "DOCOMMAND",
    "GET ",
    "SEND ",
    "ASCII",
    "BINARY",
    "GETIFNEWER ",
    "GETIFOLDER ",
    "SENDIFNEWER ", // 30
    "SENDIFOLDER ",
    "SENDTREE ",
    "GETTREE ",
    "INCREMENTAL-SEND",
    "INCREMENTAL-GET",
    "GETIFNEW ",
    "RESUME-GET ",
    "RESUME-SEND ",
    "GENERATEREMOTENAME ",
    "GENERATELOCALNAME ", // 40
    "REMOTE-CD",
    "REMOTE-DELETE",
    "REMOTE-RENAME",
    "REMOTE-EXEC ",
    "HOSTTZDIFF ",
    "REMOTE-MD",
    "IF ",
    "WAITFORFILE ",
    "WAITSECONDS ",
    "GOTO ", // 50
    "APPEND-GET ",
    "APPEND-SEND ",
    "ELSE",
    "LOCAL-CD",
    "LOCAL-DELETE",
    "LOCAL-RENAME",
    "LOCAL-EXEC ",
    "LOCAL-EXECANDWAIT ",
    "LOCAL-COPY ",
    "LOCAL-MD ", // 60
    "DIALENTRY=",
    "DIALLOGINUSER=",
    "DIALLOGINPASSWORD=",
    "DIAL",
    "HANGUP",
    "RESTORE",
    "SILENT",
    "ALLPARAMS ",
    "HIDEAPP",
    "SHOWAPP", // 70
    "ENDIF",
    "SKIPLOGGING",
    "REMOTE-LIST",
    "LOCAL-LIST",
    "EDITTEXT",
    "EDITFILE",
    "OUTPUTOPEN ",
    "INPUTOPEN ",
    "OUTPUTCLOSE ",
    "INPUTCLOSE ", // 80
    "OUTPUTWRITE ",
    "INPUTREAD ",
    "OUTPUTAPPEND ",
    "SAVETOFILE ",
    "ADDTOFILE ",
    "LOADFROMFILE",
    "SHOWINFO ",
    "HIDEINFO ",
    "CREATEWINDOW ",
    "ADDIMAGE ", // 90
    "ADDLABEL ",
    "ADDBUTTON ",
    "SHOWWINDOW ",
    "HIDEWINDOW ",
    "CHARVARIABLE",
    "PREPAREZIP ",
    "ZIPPASSWORD ",
    "ADDTOZIP ",
    "ZIP",
    "UNZIP", // 100
    "#INCLUDE ",
    "PINGON",
    "PINGOFF",
    "TITLE",
    "WINTOP",
    "WINLEFT",
    "CHANGEINFO",
    "ENCRYPTFILE",
    "DECRYPTFILE",
    "ENCRYPTPASSWORD", // 110
    "REGCLASSESROOTREAD",
    "REGCURRENTUSERREAD",
    "REGLOCALMACHINEREAD",
    "REGUSERSREAD",
    "REGCURRENTCONFIGREAD",
    "REGDYNDATAREAD",
    "REGCLASSESROOTWRITE",
    "REGCURRENTUSERWRITE",
    "REGLOCALMACHINEWRITE",
    "REGUSERSWRITE", // 120
    "REGCURRENTCONFIGWRITE",
    "REGDYNDATAWRITE",
    "RECVHOST",
    "RECVUSER",
    "RECVPASSWORD",
    "RECVREMOTEPATH",
    "SENDSERVERTOSERVER",
    "RECVPORT",
    "ENCRYPTSTRING",
    "DECRYPTSTRING", // 130
    "MOVETOSERVER",
    "MOVETOLOCAL",
    "EVENTLOGERROR",
    "EVENTLOGWARNING",
    "EVENTLOGINFORMATION",
    "BEEP",
    "SLEEP",
    "GETTREENEW",
    "SENDTREENEW",
    "NOTRANSFERDIALOGS", // 140
    "SHOWTRANSFERDIALOGS",
    "PROXYTYPE=",
    "FOR ",
    "NEXT ",
    "OPENINIFILE ",
    "READINIFILE ",
    "WRITEINIFILE ",
    "CLOSEINIFILE",
    "APPLICATIONCAPTION",
    "WINDOWCAPTION", // 150
    "CORVANELABEL",
    "CANCELBUTTON",
    "REMOTE-TREELIST",
    "LOCAL-TREELIST",
    "SKIPCOMMANDLOG",
    "SKIPEXECUTIONLOG",
    "SKIPRESULTLOG",
    "LOG ",
    "NORMALWINDOW",
    "GRAPHICWINDOW", // 160
    "CLEARLOG",
    "TOGGLEBUSY",
    "BANDWIDTH",
    "PASSIVEON",
    "PASSIVEOFF",
    "HTTPGETDATE",
    "HTTPPARSEURLS",
    "HTTPPARSEFILES",
    "HTTPGETHEADER",
    "HTTPGET", // 170
    "REMOTE-DELTREE",
    "LOCAL-DELTREE",
    "LOCAL-FOLDERDIALOG",
    "LOCAL-FILEDIALOG",
    "REMOTE-FOLDERDIALOG",
    "REMOTE-FILEDIALOG",
    "LOCAL-RD",
    "REMOTE-RD",
    "PLAYSOUND",
    "GOSUB", // 180
    "RETURN",
    "ENDSCRIPT",
    "SHOWTRAYBARICON",
    "HIDETRAYBARICON",
    "TOGGLEWINDOWOFF",
    "TOGGLEWINDOWON",
    "OPENFORM",
    "UPDATEFORM",
    "SHOWFORM",
    "CLOSEFORM", // 190
    "HIDEVARIABLE",
    "BREAK",
    "CANCELTRANSFER",
    "LETHIDDEN",
    "ONCLOSEGOSUB",
    "PRINTWORD ",
    "WAITUNTIL ",
    "DELETESECTIONINIFILE ",
    "DELETEKEYINIFILE ",
    "REFRESHIPLIST", // 200
    "REGCLASSESROOTLIST",
    "REGCURRENTUSERLIST",
    "REGLOCALMACHINELIST",
    "REGUSERSLIST",
    "REGCURRENTCONFIGLIST",
    "REGDYNDATALIST",
    "REGCLASSESROOTDEL",
    "REGCURRENTUSERDEL",
    "REGLOCALMACHINEDEL",
    "REGUSERSDEL", // 210
    "REGCURRENTCONFIGDEL",
    "REGDYNDATADEL",
    "PING",
    "TESTPORT",
    "DBRESULT",
    "DBDECLARE",
    "DBOPEN",
    "DBEXECUTE",
    "DBCLOSE",
    "DBCONNECT", // 220
    "DBFIRST",
    "DBLAST",
    "DBNEXT",
    "DBPREV",
    "LOGICALVARIABLE",
    "DATETIMEVARIABLE",
    "DATEVARIABLE",
    "TIMEVARIABLE",
    "FLOATVARIABLE",
    "AXCREATE", // 230
    "AXKILL",
    "MESSAGEDIALOG",
    "LOADSKIN",
    "TOUCHFILE",
    "SKIPERRORLOG",
    "FUNCTION ",
    "ENDFUNC",
    "CHANGELABEL ",
    "CLEARWINDOW ",
    "CLEARWINDOWLABELS", // 240
    "CLEARWINDOWIMAGES",
    "CLEARWINDOWBUTTONS",
    "SSLON",
    "SSLOFF",
    "POP3SERVER",
    "POP3USERNAME",
    "POP3PASSWORD",
    "POP3CONNECT",
    "POP3DISCONNECT",
    "POP3MESSAGECOUNT", // 250
    "POP3RETRIEVEHEADER",
    "POP3RETRIEVE",
    "POP3CURRMESSAGE.UID",
    "POP3CURRMESSAGE.MSGID",
    "POP3CURRMESSAGE.SUBJECT",
    "POP3CURRMESSAGE.TEXTBODY",
    "POP3CURRMESSAGE.HTMLBODY",
    "POP3CURRMESSAGE.ATTACHMENTS.COUNT",
    "POP3CURRMESSAGE.ATTACHMENTS.SAVE",
    "POP3CURRMESSAGE.ATTACHMENTS.FILENAME", // 260
    "POP3DELETEMESSAGE",
    "POP3RETRIEVELIST",
    "POP3CANCELACTION",
    "POP3PORT",
    "BUILDHTMLTAGS",
    "TOUCHREMOTEFILE ",
    "ENABLETRANSPARENTWINDOW",
    "ENABLETRANSPARENTANIMATION",
    "DISABLETRANSPARENTWINDOW",
    "DISABLETRANSPARENTANIMATION", // 270
    "ENABLEMAGNETIC",
    "DISABLEMAGNETIC",
    "TELNET.HOST",
    "TELNET.PORT",
    "TELNET.LOCATION",
    "TELNET.CONNECT",
    "TELNET.DISCONNECT",
    "TELNET.WRITELN",
    "TELNET.WRITE",
    "TELNET.WAITFORANSWER", // 280
    "KEEPTIMESTAMP",
    "AUTODEFINEON",
    "AUTODEFINEOFF",
    "NUMVARIABLE",
    "REALVARIABLE",
    "LET ",
    "MESSAGE ",
    "INPUT ",
    "FORCELOWERON",
    "FORCELOWEROFF", // 290
    "FORCEUPPERON",
    "FORCEUPPEROFF",
};

namespace {

// Keywords bucketed by their first byte, longest first within a bucket, so
// the first hit in a bucket is the longest keyword that is a prefix of the
// line: the same answer as a scan of the whole table for the longest match.
struct IndexedKeyword
{
    TCommandCode code;
    std::string_view text; // upper case, as stored
};

struct KeywordIndex
{
    std::array<std::vector<IndexedKeyword>, 256> buckets;
    KeywordIndex()
    {
        for (TCommandCode code = 2; code < kKeywordCount; ++code) {
            const std::string_view text = CommandKeywords[code];
            buckets[static_cast<unsigned char>(text[0])].push_back({code, text});
        }
        for (auto &b : buckets)
            std::stable_sort(b.begin(), b.end(), [](const IndexedKeyword &a, const IndexedKeyword &c) {
                return a.text.size() > c.text.size();
            });
    }
};

const KeywordIndex &keywordIndex()
{
    static const KeywordIndex index;
    return index;
}

// The keyword is upper case already: only the line's letters need folding.
bool startsWithKeyword(const std::string &line, std::string_view keyword)
{
    if (line.size() < keyword.size())
        return false;
    for (size_t i = 0; i < keyword.size(); ++i)
        if (AsciiUpper(line[i]) != keyword[i])
            return false;
    return true;
}

} // namespace

TCommandCode ClassifyCommandLine(const std::string &line, std::string &rest, std::string &firstArgument,
                                 std::string &secondArgument)
{
    if (line.empty())
        return cmdUnknown;
    const auto &bucket = keywordIndex().buckets[static_cast<unsigned char>(AsciiUpper(line[0]))];
    for (const IndexedKeyword &kw : bucket) {
        if (!startsWithKeyword(line, kw.text))
            continue;
        rest = Trim(std::string_view(line).substr(kw.text.size()));
        SplitArguments(rest, firstArgument, secondArgument);
        return kw.code;
    }
    return cmdUnknown;
}

int KeywordCode(std::string_view keyword)
{
    for (int i = 0; i < kKeywordCount; ++i)
        if (keyword == CommandKeywords[i])
            return i;
    return -1;
}

} // namespace kestrun
