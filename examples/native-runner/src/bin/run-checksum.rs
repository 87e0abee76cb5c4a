fn main() {
    wembic_example_native_runner::main(wembic_example_native_runner::Module {
        name: "checksum",
        invoke: wembic_example_checksum::invoke,
        init_count: None,
    })
}
