/*
 * Small texts gather in block_ until write_from(), flush() or a large append() sends them on; the
 * first error is kept and later writes do nothing.
 */
#include "tools/output.h"

#include <cerrno>

namespace wembic::tools {

void Output::append(std::string_view text) {
  if (text.size() < kBlock) {
    block_.append(text);
    return;
  }
  write_block();
  write(text);
}

void Output::flush() {
  write_block();
  if (failed()) return;
  errno = 0;
  if (std::fflush(file_) != 0) error_ = errno ? errno : EIO;
}

void Output::write_block() {
  write(block_);
  // Cleared even after a failed write, so unwritable text does not pile up.
  block_.clear();
}

void Output::write(std::string_view text) {
  if (failed() || text.empty()) return;
  errno = 0;
  // EIO stands in when errno stays 0, since failed() tests for a nonzero error_.
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) error_ = errno ? errno : EIO;
}

}  // namespace wembic::tools
