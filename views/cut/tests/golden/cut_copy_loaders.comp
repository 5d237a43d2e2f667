{
	Tools = ordered() {
		Loader1 = Loader {
			Clips = {
				Clip {
					ID = "Clip1",
					Filename = "<temp>\\c1v2.0001.png",
					StartFrame = 1,
					Length = 4,
					Multiframe = false,
					Saving = false,
					TrimIn = 1,
					TrimOut = 11,
					GlobalStart = 0,
					GlobalEnd = 9,
				},
			},
			CtrlWZoom = false,
			Inputs = {
				EnableClipList = Input {
					Value = 0,
				},
				KeyCode = Input {
					Value = "        0",
				},
			},
			ViewInfo = OperatorInfo {
				Pos = { 120, 0, },
			},
		},
		Loader2 = Loader {
			Clips = {
				Clip {
					ID = "Clip2",
					Filename = "<temp>\\c1v0.0001.png",
					StartFrame = 1,
					Length = 4,
					Multiframe = false,
					Saving = false,
					TrimIn = 0,
					TrimOut = 10,
					GlobalStart = 0,
					GlobalEnd = 9,
				},
			},
			CtrlWZoom = false,
			Inputs = {
				EnableClipList = Input {
					Value = 0,
				},
				KeyCode = Input {
					Value = "        0",
				},
			},
			ViewInfo = OperatorInfo {
				Pos = { 240, 0, },
			},
		},
	},
}
