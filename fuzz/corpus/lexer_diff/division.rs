let x = a / b; let y = a/ /* c */ b; let z = a // c
;
