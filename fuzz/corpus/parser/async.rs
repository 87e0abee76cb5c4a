async fn f() -> Result<(), Box<dyn std::error::Error + Send + Sync>> { g().await?; Ok(()) }
