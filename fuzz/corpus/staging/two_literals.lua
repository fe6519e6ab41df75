KorvaneGuildToolDB = {
	["pushReq {
	["pushRequestJson"] = "{\"player"] = "{\"events\":[{\"title\":\"Raid\
	["pushRequestJson"] = "{\"player"] = "{\"events\":[{\"title\":\"Raid\"\"]}]}",
}
