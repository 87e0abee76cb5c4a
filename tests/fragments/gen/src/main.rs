//! Cuts fragment cases out of real Rust code, for the fragment oracle
//! (tests/fragments/oracle.py).
//!
//! Every function body of the given files is a host. Inside a host, each
//! sub-tree that a `macro_rules!` fragment kind can stand for is a candidate:
//! the host's body with that sub-tree replaced by `$x`, and the sub-tree's own
//! text as the argument of the macro call. Candidates are grouped by fragment
//! kind and position (the syntax around the sub-tree), and a seeded sample of
//! each group is written, one JSON object a line:
//!
//!   {"kind": "expr", "pos": "binary-left", "frag": "a + 1", "body": "{ $x * 2 }", "at": "file:line"}
//!
//! Besides body positions there are host-level ones (`handler-name`,
//! `handler-attr`, `handler-vis`, `handler-param`, `handler-item`, `item`),
//! whose `body` is the host's body unchanged; the oracle puts the fragment
//! into the handler's signature there.
//!
//! The parser is syn's, independent of the one under test. Usage:
//!   fragment-cases --per-position N --seed S FILE...

use proc_macro2::{LineColumn, Span, TokenStream, TokenTree};
use std::collections::BTreeMap;
use syn::spanned::Spanned;
use syn::visit::{self, Visit};

// Hosts and fragments above these sizes are left out: they make the rustc
// runs slow and test nothing more.
const MAX_BODY: usize = 2500;
const MAX_FRAGMENT: usize = 1200;

// Macros a host body may call: those of the standard prelude. A body calling
// a crate's own macro would not expand outside that crate.
const STD_MACROS: &[&str] = &[
    "assert",
    "assert_eq",
    "assert_ne",
    "debug_assert",
    "debug_assert_eq",
    "debug_assert_ne",
    "format",
    "format_args",
    "panic",
    "print",
    "println",
    "eprint",
    "eprintln",
    "write",
    "writeln",
    "vec",
    "unreachable",
    "unimplemented",
    "todo",
    "matches",
    "concat",
    "stringify",
    "line",
    "file",
    "column",
    "cfg",
    "env",
    "include_str",
];

struct Source<'a> {
    text: &'a str,
    line_starts: Vec<usize>,
}

impl<'a> Source<'a> {
    fn new(text: &'a str) -> Source<'a> {
        let mut line_starts = vec![0];
        for (i, b) in text.bytes().enumerate() {
            if b == b'\n' {
                line_starts.push(i + 1);
            }
        }
        Source { text, line_starts }
    }

    // Byte offset of a line:column (column counted in characters).
    fn offset(&self, at: LineColumn) -> Option<usize> {
        let start = *self.line_starts.get(at.line.checked_sub(1)?)?;
        let line = &self.text[start..];
        let mut chars = line.char_indices();
        let mut column = 0;
        loop {
            match chars.next() {
                Some((i, _)) if column == at.column => return Some(start + i),
                Some((_, '\n')) | None => {
                    return if column == at.column {
                        Some(start + line.len())
                    } else {
                        None
                    }
                }
                Some(_) => column += 1,
            }
        }
    }

    fn range(&self, span: Span) -> Option<(usize, usize)> {
        let (a, b) = (self.offset(span.start())?, self.offset(span.end())?);
        if a <= b {
            Some((a, b))
        } else {
            None
        }
    }
}

// Where a candidate's body comes from: a host body with the sub-tree cut
// out, or (for whole items of a file) a fixed body.
#[derive(Clone, Copy)]
enum Owner {
    Host(usize),
    File(usize),
}

struct Candidate {
    kind: &'static str,
    pos: String,
    owner: Owner,
    start: usize,
    end: usize,
    // What stands in the body for [start, end): `$x`, or `-$x` before a
    // literal; and the fragment when it is not that text (a visibility
    // written where the code has none).
    replacement: &'static str,
    frag: Option<&'static str>,
}

struct Host {
    file: usize,
    line: usize,
    start: usize,
    end: usize,
}

// Collects the candidates of one host body.
struct Walker<'s, 'a> {
    src: &'s Source<'a>,
    host: usize,
    out: Vec<Candidate>,
}

impl<'s, 'a> Walker<'s, 'a> {
    fn add_range(&mut self, kind: &'static str, pos: &str, start: usize, end: usize) {
        self.out.push(Candidate {
            kind,
            pos: pos.to_string(),
            owner: Owner::Host(self.host),
            start,
            end,
            replacement: "$x",
            frag: None,
        });
    }

    fn add(&mut self, kind: &'static str, pos: &str, node: &dyn Spanned) {
        if let Some((start, end)) = self.src.range(node.span()) {
            if start < end {
                self.add_range(kind, pos, start, end);
            }
        }
    }

    fn expr(&mut self, pos: &str, e: &syn::Expr) {
        self.add("expr", pos, e);
        match e {
            syn::Expr::Lit(l) => self.add("literal", pos, l),
            syn::Expr::Unary(u)
                if matches!(u.op, syn::UnOp::Neg(_)) && matches!(*u.expr, syn::Expr::Lit(_)) =>
            {
                self.add("literal", &format!("{}-negative", pos), u)
            }
            syn::Expr::Path(p) if p.qself.is_none() => {
                self.add("path", pos, &p.path);
                if let Some(ident) = p.path.get_ident() {
                    self.add("ident", pos, ident);
                }
            }
            syn::Expr::Block(b) if b.label.is_none() => self.add("block", pos, &b.block),
            _ => {}
        }
    }

    fn ty(&mut self, pos: &str, t: &syn::Type) {
        self.add("ty", pos, t);
        if let syn::Type::Path(p) = t {
            if p.qself.is_none() {
                self.add("path", pos, &p.path);
            }
        }
    }

    fn pat(&mut self, pos: &str, p: &syn::Pat) {
        self.add("pat", pos, p);
        if !matches!(p, syn::Pat::Or(_)) {
            self.add("pat_param", pos, p);
        }
        match p {
            syn::Pat::Lit(l) => self.literal_pattern(pos, &l.expr),
            syn::Pat::Ident(i)
                if i.by_ref.is_none() && i.mutability.is_none() && i.subpat.is_none() =>
            {
                self.add("ident", pos, &i.ident)
            }
            syn::Pat::Path(p) if p.qself.is_none() => self.add("path", pos, &p.path),
            _ => {}
        }
    }

    // A literal in a pattern, a leading minus included (`-1`).
    fn literal_pattern(&mut self, pos: &str, e: &syn::Expr) {
        match e {
            syn::Expr::Lit(l) => {
                self.add("literal", pos, l);
                self.minus_before(pos, l);
            }
            syn::Expr::Unary(u) if matches!(*u.expr, syn::Expr::Lit(_)) => {
                self.add("literal", &format!("{}-negative", pos), u);
                if let syn::Expr::Lit(l) = &*u.expr {
                    self.add("literal", &format!("{}-after-minus", pos), l);
                }
            }
            syn::Expr::Path(p) if p.qself.is_none() => self.add("path", pos, &p.path),
            _ => {}
        }
    }

    // `-$x` where the code has a number: a negative literal wherever rustc
    // takes one.
    fn minus_before(&mut self, pos: &str, l: &syn::ExprLit) {
        if matches!(l.lit, syn::Lit::Int(_) | syn::Lit::Float(_)) {
            let before = self.out.len();
            self.add("literal", &format!("{}-minus-before", pos), l);
            if let Some(c) = self.out.get_mut(before) {
                c.replacement = "-$x";
            }
        }
    }

    fn vis(&mut self, pos: &str, v: &syn::Visibility, item_start: Option<usize>) {
        match v {
            syn::Visibility::Inherited => {
                // An empty visibility: `$x` goes in front of the item, as
                // the empty fragment and as ones the code could have had.
                if let Some(at) = item_start {
                    self.add_range("vis", &format!("{}-empty", pos), at, at);
                    for written in ["pub", "pub(crate)", "pub(super)"] {
                        self.add_range("vis", &format!("{}-added", pos), at, at);
                        let c = self.out.last_mut().expect("just added");
                        c.replacement = "$x ";
                        c.frag = Some(written);
                    }
                }
            }
            _ => self.add("vis", pos, v),
        }
    }

    fn attrs(&mut self, pos: &str, attrs: &[syn::Attribute]) {
        for a in attrs {
            let Some((start, end)) = self.src.range(a.span()) else {
                continue;
            };
            let text = &self.src.text[start..end];
            if !text.starts_with('#') || !text.ends_with(']') {
                continue; // a doc comment
            }
            let Some(open) = text.find('[') else { continue };
            self.add_range("meta", pos, start + open + 1, end - 1);
            self.add("path", &format!("{}-path", pos), &a.path);
        }
    }

    fn lifetime(&mut self, pos: &str, l: &syn::Lifetime) {
        self.add("lifetime", pos, l);
    }

    fn generic_args(&mut self, args: &syn::PathArguments) {
        if let syn::PathArguments::AngleBracketed(a) = args {
            for arg in &a.args {
                match arg {
                    syn::GenericArgument::Type(t) => self.ty("generic-arg", t),
                    syn::GenericArgument::Lifetime(l) => self.lifetime("generic-arg", l),
                    syn::GenericArgument::Const(e) => self.expr("const-generic-arg", e),
                    syn::GenericArgument::Binding(b) => self.ty("assoc-binding", &b.ty),
                    _ => {}
                }
            }
        }
    }

    // Items inside a body: the item itself, its visibility and attributes.
    fn nested_item(&mut self, item: &syn::Item) {
        self.add("item", "nested-item", item);
        self.add("stmt", "nested-item", item);
        let (attrs, vis): (&[syn::Attribute], Option<&syn::Visibility>) = match item {
            syn::Item::Fn(i) => (&i.attrs, Some(&i.vis)),
            syn::Item::Struct(i) => (&i.attrs, Some(&i.vis)),
            syn::Item::Enum(i) => (&i.attrs, Some(&i.vis)),
            syn::Item::Const(i) => (&i.attrs, Some(&i.vis)),
            syn::Item::Static(i) => (&i.attrs, Some(&i.vis)),
            syn::Item::Use(i) => (&i.attrs, Some(&i.vis)),
            syn::Item::Type(i) => (&i.attrs, Some(&i.vis)),
            syn::Item::Trait(i) => (&i.attrs, Some(&i.vis)),
            syn::Item::Impl(i) => (&i.attrs, None),
            _ => (&[], None),
        };
        self.attrs("nested-item-attr", attrs);
        if let Some(v) = vis {
            let at = self.after_attrs(attrs, item);
            self.vis("nested-item-vis", v, at);
        }
    }

    // Where a node's visibility goes: after its attributes and the space
    // that follows them, or at the node's start when it has none.
    fn after_attrs(&self, attrs: &[syn::Attribute], node: &dyn Spanned) -> Option<usize> {
        attrs
            .last()
            .and_then(|a| self.src.range(a.span()))
            .map(|(_, end)| self.skip_space(end))
            .or_else(|| self.src.range(node.span()).map(|(start, _)| start))
    }

    fn skip_space(&self, mut at: usize) -> usize {
        let bytes = self.src.text.as_bytes();
        while at < bytes.len() && bytes[at].is_ascii_whitespace() {
            at += 1;
        }
        at
    }

    fn signature(&mut self, sig: &syn::Signature) {
        self.add("ident", "fn-name", &sig.ident);
        for input in &sig.inputs {
            if let syn::FnArg::Typed(pt) = input {
                self.attrs("param-attr", &pt.attrs);
                self.pat("fn-param", &pt.pat);
                self.ty("fn-param-type", &pt.ty);
            }
        }
        if let syn::ReturnType::Type(_, t) = &sig.output {
            self.ty("return-type", t);
        }
    }

    fn stmts(&mut self, block: &syn::Block) {
        for stmt in &block.stmts {
            match stmt {
                syn::Stmt::Local(l) => {
                    // The statement without its semicolon.
                    if let (Some((start, _)), Some((_, end))) = (
                        self.src.range(l.let_token.span),
                        self.src.range(last_of_local(l)),
                    ) {
                        self.add_range("stmt", "let-statement", start, end);
                    }
                }
                syn::Stmt::Semi(e, _) => self.add("stmt", "expression-statement", e),
                syn::Stmt::Expr(e) => self.add("stmt", "tail-expression", e),
                syn::Stmt::Item(_) => {}
            }
        }
    }

    fn token_trees(&mut self, tokens: TokenStream) {
        for tt in tokens {
            let pos = match &tt {
                TokenTree::Group(g) => {
                    self.token_trees(g.stream());
                    "group"
                }
                TokenTree::Ident(_) => "ident",
                TokenTree::Punct(_) => "punct",
                TokenTree::Literal(_) => "literal",
            };
            if let Some((start, end)) = self.src.range(tt.span()) {
                if start < end {
                    self.add_range("tt", pos, start, end);
                }
            }
        }
    }
}

fn last_of_local(l: &syn::Local) -> Span {
    match &l.init {
        Some((_, e)) => e.span(),
        None => l.pat.span(),
    }
}

impl<'ast, 's, 'a> Visit<'ast> for Walker<'s, 'a> {
    fn visit_expr_binary(&mut self, n: &'ast syn::ExprBinary) {
        self.expr("binary-left", &n.left);
        self.expr("binary-right", &n.right);
        visit::visit_expr_binary(self, n);
    }
    fn visit_expr_unary(&mut self, n: &'ast syn::ExprUnary) {
        let pos = match n.op {
            syn::UnOp::Neg(_) => "unary-minus",
            syn::UnOp::Not(_) => "unary-not",
            syn::UnOp::Deref(_) => "unary-deref",
        };
        self.expr(pos, &n.expr);
        visit::visit_expr_unary(self, n);
    }
    fn visit_expr_cast(&mut self, n: &'ast syn::ExprCast) {
        self.expr("cast-operand", &n.expr);
        self.ty("cast-type", &n.ty);
        visit::visit_expr_cast(self, n);
    }
    fn visit_expr_method_call(&mut self, n: &'ast syn::ExprMethodCall) {
        self.expr("method-receiver", &n.receiver);
        self.add("ident", "method-name", &n.method);
        for a in &n.args {
            self.expr("call-argument", a);
        }
        if let Some(t) = &n.turbofish {
            for a in &t.args {
                if let syn::GenericMethodArgument::Type(ty) = a {
                    self.ty("turbofish-arg", ty);
                }
            }
        }
        visit::visit_expr_method_call(self, n);
    }
    fn visit_expr_field(&mut self, n: &'ast syn::ExprField) {
        self.expr("field-base", &n.base);
        if let syn::Member::Named(i) = &n.member {
            self.add("ident", "field-name", i);
        }
        visit::visit_expr_field(self, n);
    }
    fn visit_expr_index(&mut self, n: &'ast syn::ExprIndex) {
        self.expr("index-base", &n.expr);
        self.expr("index", &n.index);
        visit::visit_expr_index(self, n);
    }
    fn visit_expr_range(&mut self, n: &'ast syn::ExprRange) {
        if let Some(e) = &n.from {
            self.expr("range-start", e);
        }
        if let Some(e) = &n.to {
            self.expr("range-end", e);
        }
        visit::visit_expr_range(self, n);
    }
    fn visit_expr_try(&mut self, n: &'ast syn::ExprTry) {
        self.expr("try-operand", &n.expr);
        visit::visit_expr_try(self, n);
    }
    fn visit_expr_await(&mut self, n: &'ast syn::ExprAwait) {
        self.expr("await-operand", &n.base);
        visit::visit_expr_await(self, n);
    }
    fn visit_expr_assign(&mut self, n: &'ast syn::ExprAssign) {
        self.expr("assign-target", &n.left);
        self.expr("assign-value", &n.right);
        visit::visit_expr_assign(self, n);
    }
    fn visit_expr_assign_op(&mut self, n: &'ast syn::ExprAssignOp) {
        self.expr("compound-assign-target", &n.left);
        self.expr("compound-assign-value", &n.right);
        visit::visit_expr_assign_op(self, n);
    }
    fn visit_expr_closure(&mut self, n: &'ast syn::ExprClosure) {
        for p in &n.inputs {
            if let syn::Pat::Type(pt) = p {
                self.pat("closure-param", &pt.pat);
                self.ty("closure-param-type", &pt.ty);
            } else {
                self.pat("closure-param", p);
            }
        }
        if let syn::ReturnType::Type(_, t) = &n.output {
            self.ty("closure-return-type", t);
        }
        self.expr("closure-body", &n.body);
        visit::visit_expr_closure(self, n);
    }
    fn visit_expr_reference(&mut self, n: &'ast syn::ExprReference) {
        self.expr(
            if n.mutability.is_some() {
                "reference-mut"
            } else {
                "reference"
            },
            &n.expr,
        );
        visit::visit_expr_reference(self, n);
    }
    fn visit_expr_call(&mut self, n: &'ast syn::ExprCall) {
        self.expr("callee", &n.func);
        for a in &n.args {
            self.expr("call-argument", a);
        }
        visit::visit_expr_call(self, n);
    }
    fn visit_local(&mut self, n: &'ast syn::Local) {
        self.attrs("statement-attr", &n.attrs);
        if let syn::Pat::Type(pt) = &n.pat {
            self.pat("let", &pt.pat);
            self.ty("let-type", &pt.ty);
        } else {
            self.pat("let", &n.pat);
        }
        if let Some((_, e)) = &n.init {
            self.expr("let-init", e);
        }
        visit::visit_local(self, n);
    }
    fn visit_expr_match(&mut self, n: &'ast syn::ExprMatch) {
        self.expr("match-scrutinee", &n.expr);
        visit::visit_expr_match(self, n);
    }
    fn visit_expr_if(&mut self, n: &'ast syn::ExprIf) {
        self.expr("if-condition", &n.cond);
        self.add("block", "if-then", &n.then_branch);
        if let Some((_, e)) = &n.else_branch {
            self.expr("else", e);
        }
        visit::visit_expr_if(self, n);
    }
    fn visit_expr_let(&mut self, n: &'ast syn::ExprLet) {
        self.pat("if-let", &n.pat);
        self.expr("if-let-scrutinee", &n.expr);
        visit::visit_expr_let(self, n);
    }
    fn visit_expr_while(&mut self, n: &'ast syn::ExprWhile) {
        self.expr("while-condition", &n.cond);
        self.add("block", "loop-body", &n.body);
        visit::visit_expr_while(self, n);
    }
    fn visit_expr_for_loop(&mut self, n: &'ast syn::ExprForLoop) {
        self.pat("for", &n.pat);
        self.expr("for-iterator", &n.expr);
        self.add("block", "loop-body", &n.body);
        visit::visit_expr_for_loop(self, n);
    }
    fn visit_expr_loop(&mut self, n: &'ast syn::ExprLoop) {
        self.add("block", "loop-body", &n.body);
        visit::visit_expr_loop(self, n);
    }
    fn visit_label(&mut self, n: &'ast syn::Label) {
        self.lifetime("loop-label", &n.name);
        visit::visit_label(self, n);
    }
    fn visit_expr_break(&mut self, n: &'ast syn::ExprBreak) {
        if let Some(l) = &n.label {
            self.lifetime("break-label", l);
        }
        if let Some(e) = &n.expr {
            self.expr("break-value", e);
        }
        visit::visit_expr_break(self, n);
    }
    fn visit_expr_continue(&mut self, n: &'ast syn::ExprContinue) {
        if let Some(l) = &n.label {
            self.lifetime("continue-label", l);
        }
        visit::visit_expr_continue(self, n);
    }
    fn visit_expr_return(&mut self, n: &'ast syn::ExprReturn) {
        if let Some(e) = &n.expr {
            self.expr("return-value", e);
        }
        visit::visit_expr_return(self, n);
    }
    fn visit_expr_paren(&mut self, n: &'ast syn::ExprParen) {
        self.expr("parenthesised", &n.expr);
        visit::visit_expr_paren(self, n);
    }
    fn visit_expr_tuple(&mut self, n: &'ast syn::ExprTuple) {
        for e in &n.elems {
            self.expr("tuple-element", e);
        }
        visit::visit_expr_tuple(self, n);
    }
    fn visit_expr_array(&mut self, n: &'ast syn::ExprArray) {
        for e in &n.elems {
            self.expr("array-element", e);
        }
        visit::visit_expr_array(self, n);
    }
    fn visit_expr_repeat(&mut self, n: &'ast syn::ExprRepeat) {
        self.expr("repeat-element", &n.expr);
        self.expr("repeat-length", &n.len);
        visit::visit_expr_repeat(self, n);
    }
    fn visit_expr_struct(&mut self, n: &'ast syn::ExprStruct) {
        self.add("path", "struct-literal-path", &n.path);
        for f in &n.fields {
            if f.colon_token.is_some() {
                self.expr("struct-field-value", &f.expr);
            }
        }
        if let Some(r) = &n.rest {
            self.expr("struct-rest", r);
        }
        visit::visit_expr_struct(self, n);
    }
    fn visit_expr_unsafe(&mut self, n: &'ast syn::ExprUnsafe) {
        self.add("block", "unsafe-block", &n.block);
        visit::visit_expr_unsafe(self, n);
    }
    fn visit_expr_async(&mut self, n: &'ast syn::ExprAsync) {
        self.add("block", "async-block", &n.block);
        visit::visit_expr_async(self, n);
    }
    fn visit_macro(&mut self, n: &'ast syn::Macro) {
        self.add("path", "macro-path", &n.path);
        visit::visit_macro(self, n);
    }
    fn visit_type_reference(&mut self, n: &'ast syn::TypeReference) {
        self.ty("reference-type", &n.elem);
        if let Some(l) = &n.lifetime {
            self.lifetime("reference-type", l);
        }
        visit::visit_type_reference(self, n);
    }
    fn visit_type_ptr(&mut self, n: &'ast syn::TypePtr) {
        self.ty("pointer-type", &n.elem);
        visit::visit_type_ptr(self, n);
    }
    fn visit_type_slice(&mut self, n: &'ast syn::TypeSlice) {
        self.ty("slice-type", &n.elem);
        visit::visit_type_slice(self, n);
    }
    fn visit_type_array(&mut self, n: &'ast syn::TypeArray) {
        self.ty("array-type", &n.elem);
        self.expr("array-type-length", &n.len);
        visit::visit_type_array(self, n);
    }
    fn visit_type_tuple(&mut self, n: &'ast syn::TypeTuple) {
        for t in &n.elems {
            self.ty("tuple-type", t);
        }
        visit::visit_type_tuple(self, n);
    }
    fn visit_path_segment(&mut self, n: &'ast syn::PathSegment) {
        self.generic_args(&n.arguments);
        visit::visit_path_segment(self, n);
    }
    fn visit_type_param_bound(&mut self, n: &'ast syn::TypeParamBound) {
        match n {
            syn::TypeParamBound::Trait(t) => self.add("path", "trait-bound", &t.path),
            syn::TypeParamBound::Lifetime(l) => self.lifetime("bound", l),
        }
        visit::visit_type_param_bound(self, n);
    }
    fn visit_lifetime_def(&mut self, n: &'ast syn::LifetimeDef) {
        self.lifetime("generic-param", &n.lifetime);
        visit::visit_lifetime_def(self, n);
    }
    fn visit_type_param(&mut self, n: &'ast syn::TypeParam) {
        self.add("ident", "generic-param", &n.ident);
        if let Some(t) = &n.default {
            self.ty("generic-default", t);
        }
        visit::visit_type_param(self, n);
    }
    fn visit_predicate_type(&mut self, n: &'ast syn::PredicateType) {
        self.ty("where-bounded", &n.bounded_ty);
        visit::visit_predicate_type(self, n);
    }
    fn visit_pat_tuple(&mut self, n: &'ast syn::PatTuple) {
        for p in &n.elems {
            self.pat("tuple-pattern", p);
        }
        visit::visit_pat_tuple(self, n);
    }
    fn visit_pat_tuple_struct(&mut self, n: &'ast syn::PatTupleStruct) {
        self.add("path", "tuple-struct-pattern-path", &n.path);
        visit::visit_pat_tuple_struct(self, n);
    }
    fn visit_pat_struct(&mut self, n: &'ast syn::PatStruct) {
        self.add("path", "struct-pattern-path", &n.path);
        for f in &n.fields {
            if f.colon_token.is_some() {
                self.pat("struct-pattern-field", &f.pat);
            }
        }
        visit::visit_pat_struct(self, n);
    }
    fn visit_pat_range(&mut self, n: &'ast syn::PatRange) {
        self.literal_pattern("range-pattern-start", &n.lo);
        self.literal_pattern("range-pattern-end", &n.hi);
        visit::visit_pat_range(self, n);
    }
    fn visit_pat_reference(&mut self, n: &'ast syn::PatReference) {
        self.pat("reference-pattern", &n.pat);
        visit::visit_pat_reference(self, n);
    }
    fn visit_pat_slice(&mut self, n: &'ast syn::PatSlice) {
        for p in &n.elems {
            self.pat("slice-pattern", p);
        }
        visit::visit_pat_slice(self, n);
    }
    fn visit_pat_or(&mut self, n: &'ast syn::PatOr) {
        for p in &n.cases {
            self.add("pat_param", "or-pattern-case", p);
        }
        visit::visit_pat_or(self, n);
    }
    fn visit_pat_ident(&mut self, n: &'ast syn::PatIdent) {
        if let Some((_, p)) = &n.subpat {
            self.pat("binding-subpattern", p);
        }
        visit::visit_pat_ident(self, n);
    }
    fn visit_item(&mut self, n: &'ast syn::Item) {
        self.nested_item(n);
        visit::visit_item(self, n);
    }
    fn visit_item_fn(&mut self, n: &'ast syn::ItemFn) {
        self.signature(&n.sig);
        self.add("block", "nested-fn-body", &*n.block);
        visit::visit_item_fn(self, n);
    }
    fn visit_impl_item_method(&mut self, n: &'ast syn::ImplItemMethod) {
        self.add("item", "impl-item", n);
        self.vis(
            "impl-item-vis",
            &n.vis,
            self.src.range(n.sig.span()).map(|(s, _)| s),
        );
        self.signature(&n.sig);
        visit::visit_impl_item_method(self, n);
    }
    fn visit_field(&mut self, n: &'ast syn::Field) {
        self.ty("field-type", &n.ty);
        self.attrs("field-attr", &n.attrs);
        let at = self.after_attrs(&n.attrs, n);
        self.vis("field-vis", &n.vis, at);
        visit::visit_field(self, n);
    }
    fn visit_variant(&mut self, n: &'ast syn::Variant) {
        self.attrs("variant-attr", &n.attrs);
        self.add("ident", "variant-name", &n.ident);
        if let Some((_, e)) = &n.discriminant {
            self.expr("discriminant", e);
        }
        visit::visit_variant(self, n);
    }
    fn visit_item_impl(&mut self, n: &'ast syn::ItemImpl) {
        self.ty("impl-self-type", &n.self_ty);
        if let Some((_, path, _)) = &n.trait_ {
            self.add("path", "impl-trait-path", path);
        }
        visit::visit_item_impl(self, n);
    }
    fn visit_item_const(&mut self, n: &'ast syn::ItemConst) {
        self.ty("const-type", &n.ty);
        self.expr("const-value", &n.expr);
        visit::visit_item_const(self, n);
    }
    fn visit_item_static(&mut self, n: &'ast syn::ItemStatic) {
        self.ty("static-type", &n.ty);
        self.expr("static-value", &n.expr);
        visit::visit_item_static(self, n);
    }
    fn visit_item_type(&mut self, n: &'ast syn::ItemType) {
        self.ty("type-alias", &n.ty);
        visit::visit_item_type(self, n);
    }
    fn visit_type_bare_fn(&mut self, n: &'ast syn::TypeBareFn) {
        for a in &n.inputs {
            self.ty("fn-pointer-argument", &a.ty);
        }
        if let syn::ReturnType::Type(_, t) = &n.output {
            self.ty("fn-pointer-return", t);
        }
        visit::visit_type_bare_fn(self, n);
    }
    fn visit_type_paren(&mut self, n: &'ast syn::TypeParen) {
        self.ty("parenthesised-type", &n.elem);
        visit::visit_type_paren(self, n);
    }
    fn visit_qself(&mut self, n: &'ast syn::QSelf) {
        self.ty("qualified-self", &n.ty);
        visit::visit_qself(self, n);
    }
    fn visit_const_param(&mut self, n: &'ast syn::ConstParam) {
        self.ty("const-param-type", &n.ty);
        visit::visit_const_param(self, n);
    }
    fn visit_arm(&mut self, n: &'ast syn::Arm) {
        self.attrs("arm-attr", &n.attrs);
        self.pat("match-arm", &n.pat);
        if let Some((_, g)) = &n.guard {
            self.expr("match-guard", g);
        }
        self.expr("arm-body", &n.body);
        visit::visit_arm(self, n);
    }
    fn visit_block(&mut self, n: &'ast syn::Block) {
        self.stmts(n);
        visit::visit_block(self, n);
    }
    fn visit_expr(&mut self, n: &'ast syn::Expr) {
        if let syn::Expr::Lit(l) = n {
            self.add("literal", "literal-expression", l);
            self.minus_before("literal-expression", l);
        }
        visit::visit_expr(self, n);
    }
}

struct MacroNames(Vec<String>);

impl<'ast> Visit<'ast> for MacroNames {
    fn visit_macro(&mut self, m: &'ast syn::Macro) {
        self.0.push(
            m.path
                .segments
                .last()
                .map(|s| s.ident.to_string())
                .unwrap_or_default(),
        );
        visit::visit_macro(self, m);
    }
}

// Whether a text can go into a macro_rules! body and call as it is.
fn usable_text(text: &str) -> bool {
    !text.contains('$') && !text.contains("macro_rules")
}

// The byte range of a body that can host fragments: not too large, and
// calling no macro but the standard ones.
fn host_range(src: &Source, block: &syn::Block) -> Option<(usize, usize)> {
    let (start, end) = src.range(block.span())?;
    if end - start > MAX_BODY || !usable_text(&src.text[start..end]) {
        return None;
    }
    let mut macros = MacroNames(Vec::new());
    macros.visit_block(block);
    if macros.0.iter().any(|m| !STD_MACROS.contains(&m.as_str())) {
        return None;
    }
    Some((start, end))
}

fn main() {
    let mut per_position = 20usize;
    let mut seed = 1u64;
    let mut files = Vec::new();
    let mut args = std::env::args().skip(1);
    while let Some(a) = args.next() {
        match a.as_str() {
            "--per-position" => {
                per_position = args
                    .next()
                    .and_then(|v| v.parse().ok())
                    .expect("--per-position N")
            }
            "--seed" => seed = args.next().and_then(|v| v.parse().ok()).expect("--seed S"),
            _ => files.push(a),
        }
    }
    let texts: Vec<String> = files
        .iter()
        .map(|f| std::fs::read_to_string(f).unwrap_or_default())
        .collect();
    let sources: Vec<Source> = texts.iter().map(|t| Source::new(t)).collect();
    let mut hosts: Vec<Host> = Vec::new();
    let mut candidates: Vec<Candidate> = Vec::new();
    for (file, src) in sources.iter().enumerate() {
        let Ok(ast) = syn::parse_file(src.text) else {
            continue;
        };
        // Top-level items of the file: whole items for `$x:item` in a body.
        for item in &ast.items {
            if let Some((start, end)) = src.range(item.span()) {
                if end - start <= MAX_FRAGMENT && usable_text(&src.text[start..end]) {
                    candidates.push(Candidate {
                        kind: "item",
                        pos: "item".into(),
                        owner: Owner::File(file),
                        start,
                        end,
                        replacement: "$x",
                        frag: None,
                    });
                }
            }
        }
        let mut finder = FnFinder { out: Vec::new() };
        finder.visit_file(&ast);
        for f in finder.out {
            let Some((start, end)) = host_range(src, &f.block) else {
                continue;
            };
            let index = hosts.len();
            hosts.push(Host {
                file,
                line: f.block.span().start().line,
                start,
                end,
            });
            let mut w = Walker {
                src,
                host: index,
                out: Vec::new(),
            };
            w.visit_block(&f.block);
            w.token_trees(
                f.block
                    .stmts
                    .iter()
                    .map(quote::ToTokens::to_token_stream)
                    .collect(),
            );
            // Host-level fragments: the function's own name, attributes,
            // visibility and simple parameter patterns.
            w.add("ident", "handler-name", &f.ident);
            w.attrs("handler-attr", &f.attrs);
            if !matches!(f.vis, syn::Visibility::Inherited) {
                w.add("vis", "handler-vis", &f.vis);
            }
            for p in &f.params {
                if let syn::Pat::Ident(_) | syn::Pat::Wild(_) = p {
                    w.add("pat_param", "handler-param", p);
                    w.add("pat", "handler-param", p);
                }
            }
            candidates.extend(w.out);
        }
    }
    let mut groups: BTreeMap<(&'static str, String), Vec<usize>> = BTreeMap::new();
    for (i, c) in candidates.iter().enumerate() {
        if c.end - c.start > MAX_FRAGMENT {
            continue;
        }
        groups.entry((c.kind, c.pos.clone())).or_default().push(i);
    }
    let mut rng = seed.wrapping_mul(0x9e3779b97f4a7c15) | 1;
    let mut next = move || {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        rng
    };
    for ((kind, pos), mut members) in groups {
        // A seeded shuffle, then the first ones whose text is usable.
        for i in (1..members.len()).rev() {
            let j = (next() % (i as u64 + 1)) as usize;
            members.swap(i, j);
        }
        let mut taken = 0;
        for &m in &members {
            if taken == per_position {
                break;
            }
            let c = &candidates[m];
            let (file, body, line) = match c.owner {
                Owner::File(file) => {
                    let line = sources[file].text[..c.start].matches('\n').count() + 1;
                    (file, "{ $x String::new() }".to_string(), line)
                }
                Owner::Host(h) => {
                    let h = &hosts[h];
                    let text = sources[h.file].text;
                    let body = if pos.starts_with("handler-") {
                        text[h.start..h.end].to_string()
                    } else {
                        format!(
                            "{}{}{}",
                            &text[h.start..c.start],
                            c.replacement,
                            &text[c.end..h.end]
                        )
                    };
                    (h.file, body, h.line)
                }
            };
            let frag = c.frag.unwrap_or(&sources[file].text[c.start..c.end]);
            if !usable_text(frag) {
                continue;
            }
            taken += 1;
            println!(
                "{{\"kind\": {}, \"pos\": {}, \"frag\": {}, \"body\": {}, \"at\": {}}}",
                json(kind),
                json(&pos),
                json(frag),
                json(&body),
                json(&format!("{}:{}", files[file], line))
            );
        }
    }
}

// Function items with bodies, wherever they stand in a file.
struct FoundFn {
    block: syn::Block,
    ident: syn::Ident,
    attrs: Vec<syn::Attribute>,
    vis: syn::Visibility,
    params: Vec<syn::Pat>,
}

struct FnFinder {
    out: Vec<FoundFn>,
}

impl FnFinder {
    fn found(
        &mut self,
        block: &syn::Block,
        sig: &syn::Signature,
        attrs: &[syn::Attribute],
        vis: &syn::Visibility,
    ) {
        let params = sig
            .inputs
            .iter()
            .filter_map(|a| match a {
                syn::FnArg::Typed(pt) => Some((*pt.pat).clone()),
                _ => None,
            })
            .collect();
        self.out.push(FoundFn {
            block: block.clone(),
            ident: sig.ident.clone(),
            attrs: attrs.to_vec(),
            vis: vis.clone(),
            params,
        });
    }
}

impl<'ast> Visit<'ast> for FnFinder {
    fn visit_item_fn(&mut self, n: &'ast syn::ItemFn) {
        self.found(&n.block, &n.sig, &n.attrs, &n.vis);
        visit::visit_item_fn(self, n);
    }
    fn visit_impl_item_method(&mut self, n: &'ast syn::ImplItemMethod) {
        self.found(&n.block, &n.sig, &n.attrs, &n.vis);
        visit::visit_impl_item_method(self, n);
    }
}

fn json(s: &str) -> String {
    let mut out = String::with_capacity(s.len() + 2);
    out.push('"');
    for c in s.chars() {
        match c {
            '"' => out.push_str("\\\""),
            '\\' => out.push_str("\\\\"),
            '\n' => out.push_str("\\n"),
            '\r' => out.push_str("\\r"),
            '\t' => out.push_str("\\t"),
            c if (c as u32) < 0x20 => out.push_str(&format!("\\u{:04x}", c as u32)),
            c => out.push(c),
        }
    }
    out.push('"');
    out
}
