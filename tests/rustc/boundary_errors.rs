// Planted errors; boundary_check.py knows each one's line and column.
use boundary::{echo, throws};

#[echo]
fn plain() -> u32 {
    let x: u32 = "not a number";
    x
}

#[echo(fresh)]
fn fresh() -> u32 {
    let y: u32 = 'c';
    y
}

/// The compile error lands on the item's first token.
#[echo(error)]
pub fn blamed() {}

#[throws]
fn thrown() {}

fn main() {}
