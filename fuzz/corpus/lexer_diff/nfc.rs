let é = 1; let é = 2; let Å = 3; let r#Å = 4;
