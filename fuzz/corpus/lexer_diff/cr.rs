fn f() {
    let s = "a
b";
    // c
    /// doc
}
