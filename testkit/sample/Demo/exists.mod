Mod1
1 2
