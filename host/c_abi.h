/* The C ABI between the Rust proc-macro shim and the C++ core.
 *
 * Both directions use the same flat records: one array per stream, a group
 * record followed by its contents and an end record, the group's `offset`
 * pointing at its end. Spans are handles into the shim's span table; handle 0
 * is Span::call_site(). Output records that repeat an input token name it by
 * `source` (its index among the input records, attribute first, then item),
 * and the shim hands back that very token (text and span) with the output's
 * spacing. A group whose records repeat an input group's comes back as that
 * input group, and so does one that directly holds an input invisible group
 * when only spacing differs inside it: rustc keeps a macro_rules fragment's
 * meaning only within a group it made. Every exported symbol starts with
 * `wembic_`.
 */
#ifndef WEMBIC_HOST_C_ABI_H
#define WEMBIC_HOST_C_ABI_H

#include <stdint.h>

/* The core is compiled with hidden visibility; only these entries are
 * visible outside it. */
#if defined(__GNUC__)
#define WEMBIC_EXPORT __attribute__((visibility("default")))
#else
#define WEMBIC_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Every byte code of the ABI has its number written out: the numbers are
 * the contract, whatever order the core's own enums take. The record kinds'
 * and delimiters' are in host/token_kind.def, beside the kinds they stand
 * for; the rest are here. */

/* WembicToken.kind: WEMBIC_IDENT, WEMBIC_PUNCT, WEMBIC_LITERAL,
 * WEMBIC_GROUP, WEMBIC_END. */
enum {
#define WEMBIC_RECORD(Kind, CODE, code) WEMBIC_##CODE = code,
#include "host/token_kind.def"
};

/* WembicToken.aux of a punct record: its spacing. */
enum {
  WEMBIC_ALONE = 0,
  WEMBIC_JOINT = 1,
};

/* WembicToken.aux of a group or end record: its delimiter,
 * WEMBIC_PARENTHESIS, WEMBIC_BRACE, WEMBIC_BRACKET or WEMBIC_NO_DELIMITER. */
enum {
#define WEMBIC_DELIMITER(Name, CODE, code, open, close) WEMBIC_##CODE = code,
#include "host/token_kind.def"
};

/* WembicToken.aux of a literal record: how the shim makes it. */
enum {
  WEMBIC_LITERAL_TEXT = 0, /* text is the literal as written */
  WEMBIC_STRING_VALUE = 1, /* text is the value, for Literal::string */
};

/* One byte per span handle in WembicInput.span_locations. */
enum {
  WEMBIC_LOCATION_UNKNOWN = 0,
  WEMBIC_LOCATED = 1,
  WEMBIC_UNLOCATED = 2,
};

/* aux: punct spacing, group and end delimiter, literal form (codes above);
 * 0 for an ident. The layout is pinned by compile-time checks on both sides
 * (host/c_abi_codes.h, host/shim/bridge.rs). */
typedef struct WembicToken {
  const char* text;
  uint32_t text_len;
  uint32_t span;
  uint32_t source; /* output only: input record index, or UINT32_MAX */
  uint32_t offset; /* group: index distance to its end record (end: back) */
  uint8_t kind;
  uint8_t aux;
  uint8_t reserved[6];
} WembicToken;

/* Span location answers, one byte per span handle (WEMBIC_LOCATED...);
 * span_locations may be null (all unknown). */
typedef struct WembicInput {
  const WembicToken* tokens; /* attr records, then item records */
  uint32_t attr_len;
  uint32_t item_len;
  const uint8_t* span_locations;
  uint32_t span_count;
} WembicInput;

typedef struct WembicOutput {
  const WembicToken* tokens;
  uint32_t len;
  /* WEMBIC_NEED_SPANS: the spans whose location the expansion needs. */
  const uint32_t* needed_spans;
  uint32_t needed_len;
  /* WEMBIC_FAILED: why the expansion could not run (a bug, not a user error). */
  const char* message;
  void* owner;
} WembicOutput;

enum {
  WEMBIC_OK = 0,
  WEMBIC_NEED_SPANS = 1,
  WEMBIC_FAILED = 2,
};

/* Expands #[invocation_handler] (defined in src/c_entry.cpp; the test
 * fixtures' entries follow the same protocol). Never throws. On WEMBIC_NEED_SPANS the shim
 * finds out the listed spans' locations and calls again with them filled in;
 * the first call lists every span the answer could rest on, so the second
 * never asks again.
 * Every output must be released with wembic_output_free. */
WEMBIC_EXPORT int wembic_invocation_handler(const WembicInput* input, WembicOutput* output);

WEMBIC_EXPORT void wembic_output_free(WembicOutput* output);

#ifdef __cplusplus
}
#endif

#endif
