// What the handler takes and returns, and the code that moves it between
// module memory and the handler.
#pragma once

#include "host/result.h"
#include "host/token.h"
#include "src/item_view.h"
#include "syntax/tree.h"

namespace wembic {

// Writes the statements that turn the raw request (`ptr`, `len`) into `arg`.
class InputTypeGenerator {
 public:
  virtual TokenStream generate_fn_prolog() const = 0;

 protected:
  ~InputTypeGenerator() = default;
};

// Writes the expression that puts `result` into module memory and yields the
// pointer `invoke` returns.
class ReturnTypeGenerator {
 public:
  virtual TokenStream generate_fn_epilog() const = 0;

 protected:
  ~ReturnTypeGenerator() = default;
};

// The classification of the handler's argument or result. Recognised by the
// exact text of identifiers (`String`, `Vec`, `u8`); nothing is resolved.
class ParsedType final : public InputTypeGenerator, public ReturnTypeGenerator {
 public:
  enum Case { Utf8String, ByteVector, Empty };

  ParsedType(Case value) : value_(value) {}
  Case value() const { return value_; }
  bool operator==(const ParsedType& other) const { return value_ == other.value_; }

  static Result<ParsedType> from_fn_arg(const ItemView& item, const syntax::FnArg& arg);
  static Result<ParsedType> from_return_type(const ItemView& item, const syntax::FnItem& fn);
  static Result<ParsedType> from_type(const ItemView& item, const syntax::Type& type);

  TokenStream generate_fn_prolog() const override;
  TokenStream generate_fn_epilog() const override;

 private:
  Case value_;
};

}  // namespace wembic
