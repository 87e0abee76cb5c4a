// Text helpers for the build script, as plain loops. std's searches that
// take a pattern (`str::contains`, `split_whitespace`, `lines`, `replace`)
// are generic code, compiled into the script afresh on every clean build
// of a user's crate, where the script's own compile holds up everything
// after it; these cost a fraction of that.

// The byte offset of the first `needle` in `text`.
pub fn find(text: &str, needle: &str) -> Option<usize> {
    let (text, needle) = (text.as_bytes(), needle.as_bytes());
    let mut at = 0;
    while at + needle.len() <= text.len() {
        if text[at..at + needle.len()] == *needle {
            return Some(at);
        }
        at += 1;
    }
    None
}

// A number written in decimal digits only (no sign, no blanks), as u32.
pub fn decimal(text: &str) -> Option<u32> {
    if text.is_empty() {
        return None;
    }
    let mut n: u32 = 0;
    for &b in text.as_bytes() {
        if !b.is_ascii_digit() {
            return None;
        }
        n = n.checked_mul(10)?.checked_add(u32::from(b - b'0'))?;
    }
    Some(n)
}

pub fn contains(text: &str, needle: &str) -> bool {
    find(text, needle).is_some()
}

// `text` without the white space (Unicode's) around it.
pub fn trim(text: &str) -> &str {
    let (mut start, mut end) = (text.len(), 0);
    for (at, c) in text.char_indices() {
        if !c.is_whitespace() {
            start = start.min(at);
            end = at + c.len_utf8();
        }
    }
    if start < end {
        &text[start..end]
    } else {
        ""
    }
}

// The lines of `text`, each without its "\n" or "\r\n".
pub struct Lines<'a>(pub &'a str);

impl<'a> Lines<'a> {
    pub fn next_line(&mut self) -> Option<&'a str> {
        if self.0.is_empty() {
            return None;
        }
        let (line, rest) = match find(self.0, "\n") {
            Some(at) if at > 0 && self.0.as_bytes()[at - 1] == b'\r' => {
                (&self.0[..at - 1], &self.0[at + 1..])
            }
            Some(at) => (&self.0[..at], &self.0[at + 1..]),
            None => (self.0, ""),
        };
        self.0 = rest;
        Some(line)
    }
}

// The words of `text` between runs of white space; `space` says which
// characters are white space (Unicode's for a command, ASCII's for a list of
// flags, as the convention reads each). An MSVC host leaves the toolchain
// lookup to the cc crate and splits only CARGO_MAKEFLAGS, in ASCII words.
pub struct Words<'a> {
    rest: &'a str,
    space: fn(char) -> bool,
}

#[cfg(not(target_env = "msvc"))]
pub fn words(text: &str) -> Words<'_> {
    Words {
        rest: text,
        space: char::is_whitespace,
    }
}

pub fn ascii_words(text: &str) -> Words<'_> {
    Words {
        rest: text,
        space: is_ascii_space,
    }
}

fn is_ascii_space(c: char) -> bool {
    c.is_ascii_whitespace()
}

impl<'a> Words<'a> {
    pub fn next_word(&mut self) -> Option<&'a str> {
        let mut start = None;
        for (at, c) in self.rest.char_indices() {
            match start {
                None if !(self.space)(c) => start = Some(at),
                Some(from) if (self.space)(c) => {
                    let word = &self.rest[from..at];
                    self.rest = &self.rest[at..];
                    return Some(word);
                }
                _ => {}
            }
        }
        let word = &self.rest[start?..];
        self.rest = "";
        Some(word)
    }
}
