Composition {
	CurrentTime = 0,
	RenderRange = { 0, 29, },
	GlobalRange = { 0, 59, },
	Version = "Kestrun 5.2 build 54",
	Tools = {
		Loader1 = Loader {
			Clips = {
				Clip {
					ID = "Clip1",
					Filename = "Shots:\\sh010\\plate.0001.dpx",
					StartFrame = 0,
					Length = 100,
					TrimIn = 0,
					TrimOut = 29,
					ExtendFirst = 0,
					ExtendLast = 0,
					Loop = 1,
					GlobalStart = 0,
					GlobalEnd = 29,
				},
			},
			Inputs = {
				EnableClipList = Input { Value = 0, },
			},
			ViewInfo = OperatorInfo {
				Pos = { 394, 185, },
			},
		},
		Saver1 = Saver {
			Inputs = {
				Clip = Input {
					Value = Clip {
						Filename = "Comp:\\saver\\out_.tif",
					},
				},
				Input = Input {
					SourceOp = "Loader1",
					Source = "Output",
				},
			},
			ViewInfo = OperatorInfo {
				Pos = { 510, 186, },
			},
		},
	},
	Prefs = {
		Comp = {
			Interactive = {
				Proxy = {
					Scale = 2,
					Auto = false,
					AutoScale = 2,
				},
			},
			FrameFormat = {
				GuideRatio = 1,
				Width = 1920,
				Height = 1080,
			},
		},
	},
	CustomData = {
		Pallex = {
			Project = "",
			Location = "",
			ChatPath = "",
			AnnotationPath = "",
			ReferenceName = "noreference",
		},
	},
}
