X = { ["pushRequestJson"] = nil, }
