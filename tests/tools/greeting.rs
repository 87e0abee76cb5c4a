#[invocation_handler(init_fn = init)]
fn greeting(name: String) -> String {
    format!("Hello, {}!", name)
}
