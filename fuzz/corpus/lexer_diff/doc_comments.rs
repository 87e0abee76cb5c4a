//! inner
/// outer "q" \ 	
/** block */
/*! inner block */
//// not doc
/*** not doc */
fn f() {}
