let s = "plain"; let t = "esc\n\"q\""; let u = "suffix"abc; let v = ""; let w = "é";
