fn f() { g(h[i], {j}); } mod m { fn a() {} } ;; { } ; ( ) [ ]
