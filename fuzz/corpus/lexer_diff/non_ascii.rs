fn füß() { let αβ = 中文; let x = été + Δ; }
