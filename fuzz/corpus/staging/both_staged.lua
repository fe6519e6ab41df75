KorvaneGuildToolDB = {
	["pushRequestJson"] = "{\"players\":[{\"name\":\"A\"}],\"base_revision\":42}",
	["calendarPushJson"] = "{\"events\":[{\"title\":\"Raid\",\"invitees\":[\"B\"]}]}",
}
