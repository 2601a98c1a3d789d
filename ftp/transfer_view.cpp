#include "ftp/transfer_view.h"

namespace kestrun {

namespace {
TTransferView *g_transferView = nullptr;
}

TTransferView *TransferView() { return g_transferView; }

void SetTransferView(TTransferView *view) { g_transferView = view; }

} // namespace kestrun
