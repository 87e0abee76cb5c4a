let a = b+// c
1; let d = e-/* f */2; let g = h;/* i */ let j = [k,/**/l];//
