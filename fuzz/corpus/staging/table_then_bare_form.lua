pushRequestJson = "{\"players\":[1]}"
X = { ["pushRequestJson"] = "{}"\
,
}