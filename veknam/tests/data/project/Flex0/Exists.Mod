[Module]
Model="FlexModel"
