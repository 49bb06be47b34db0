Halda room controller program Rcp1
0              0
Rcp1
[Module]
RegistersInLibrary="Yes"
ModuleLibrary="ALib:\Halda\ModLib"
Model="6304"
