[Module]
Model="M16"
