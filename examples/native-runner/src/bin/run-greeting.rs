fn main() {
    wembic_example_native_runner::main(wembic_example_native_runner::Module {
        name: "greeting",
        invoke: wembic_example_greeting::invoke,
        init_count: Some(wembic_example_greeting::init_count),
    })
}
