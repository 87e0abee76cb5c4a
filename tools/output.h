// The tool's standard output: text gathered in a block and written when the
// block is full, a long text written straight through, and every write
// checked, so that a full disk or a closed pipe stops the tool at once with
// the system's reason rather than after the whole input is read.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace wembic::tools {

class Output {
 public:
  explicit Output(std::FILE* file) : file_(file) {}

  // What is still to be written; a printer may look back at what it holds.
  std::string& block() { return block_; }
  // Appends text, or writes the block and then text itself when text alone
  // would fill a block: a long comment or literal is never copied.
  void append(std::string_view text);
  // Writes the block once it holds at least `bytes`.
  void write_from(std::size_t bytes) {
    if (block_.size() >= bytes) write_block();
  }
  // Writes the block and flushes the file: before a diagnostic, so that the
  // two streams keep their order on one terminal, and at the end.
  void flush();

  // A write failed; nothing more is written after it.
  bool failed() const { return error_ != 0; }
  // The system's reason for the failure (errno).
  int error() const { return error_; }

  // The size of a block.
  static constexpr std::size_t kBlock = 64 * 1024;

 private:
  void write_block();
  void write(std::string_view text);

  std::FILE* file_;
  std::string block_;
  int error_ = 0;
};

}  // namespace wembic::tools
