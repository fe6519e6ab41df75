-- Roster data from the guild site.
KorvaneGuildToolDB_Import = {
  meta = {
    guild = "Alpha",
    realm = "Silvermoon",
    revision = 42,
    formatVersion = 3,
    itemLevel = 15,
  },
  players = {
    { name = "Aeryn", class = "PRIEST", offRoles = { "dps" } },
  },
}
