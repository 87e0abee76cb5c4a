// line
/* block /* nested */ */ /// outer doc
//! inner doc
/** block doc */ /*! inner block doc */ x