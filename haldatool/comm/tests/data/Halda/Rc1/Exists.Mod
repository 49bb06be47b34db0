Halda room controller program Rc1
0              0
Rc1
[Module]
RegistersInLibrary="Yes"
ModuleLibrary="ALib:\Halda\ModLib"
Model="6804"
