-- Pallex project --
-- Pallex build: 'Mar  4 2026' --
-- Project file version: '3.01' --
proj = App():Project()
proj:Name("small")
proj:FPS(25.0000)
proj:Width(1920)
proj:Height(1080)
proj:FrameHold(1)
proj:HoldPrevious(false)
movie = proj:DropFiles( "C:\\media\\movie.avi", 120 )
if movie then
movie:UUID( "u-movie" )
movie:Name( "The movie" )
movie:CreationInfo( "20260101-010203" )
end
seq = proj:DropPattern( "Shots:seq\\seq.1-10#.dpx" )
if seq then
seq:UUID( "u-seq" )
seq:Conversion( 0, 95, 685, 0.600000, 1.000000 )
seq:Settings( 2.0000, 1.0000, 0.0000 )
seq:LUT( "Luts:\\a.cube" )
seq:StereoMode("L", "R")
seq:RefFilename( "Shots:ref\\r.dpx", 1, 1, 5, 9)
seq:RefFilename( "Shots:ref2.dpx", 2, 0)
seq:RefAudioFilename( "Media:\\a.wav" )
seq:Name( "seq" )
seq:CreationInfo( "20260101-010204", "ana")
end
sub = proj:SubCreate( "edit" )
sub:UUID( "s1" )
track = sub:TrackCreate( "Main" )
track:UUID( "t1" )
track:Lock( "edit", "slip" )
clip = track:ItemInsert( seq )
clip:UUID( "c1" )
clip:InPoint( 0 )
clip:OutPoint( 50 )
clip:Dissolve( "in", 3 )
clip:Dissolve( "out", 4 )
clip:VersionUUID( 0, "v0" )
clip:VersionInPoint( 0, 1 )
clip:VersionUserFrame( 0, 5 )
clip:VersionAssign( 0, "bob" )
clip:VersionPrevAssign( 0, "eve" )
clip:VersionStatus( 0, "Approved" )
clip:VersionPrevStatus( 0, "Approved" )
clip:VersionColorAdjust( 0, 1.5, 0.0, 1.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0, 1.0, 0.25, 1.0, 1.0 )
clip:VersionStereoAdjust( 0, 0.0, 0.0, 2 )
clip:VersionCrop(0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 )
clip:VersionMarkerAdd(0, 7)
clip:VersionInsert( movie, 1 )
clip:VersionInPoint( 1, 0 )
clip = track:ItemInsert( 0 )
clip:InPoint( 50 )
clip:OutPoint( 51 )
sub:AudioLoad( "Media:\\edit.wav" )
sub:AudioSlip( "0.250000" )
-------Render outs-------
rc = proj:RenderControl()
qin = rc:QueueCreate( "Q" )
qout = qin:OutputCreate( "o" )
qout:Interface( "Sequence" )
qout:Format( "dpx" )
qout:Quality( 90 )
qout:KeyFrames( 0 )
qout:Width( -50 )
qout:Height( 0 )
qout:Bits( 10 )
qout:Aspect( 1.0000 )
qout:RescaleMode( "FIT" )
qout:StereoMode( "None" )
qout:FrameRate( 24.0000 )
qout:Filename( "Out:\\o.dpx" )
qout:ProcessAudio(1)
qout:Options( "paint", "loop" )
proj:StereoMode(2)


------- Player layouts -------
plc = proj:PlayerLayoutControl()
layout = plc:LayoutCreate( "grid" )
view = layout:ViewerCreate( "v1" )
view:Position( 0, 1 )
view:SourceReferenceName( "seq" )
view:FrameOffset( -2 )
layout:ViewDimensions( 0, 1, 10, 20 )
proj:AudioLock( 1 )
-------Proxy settings-------
proxy = proj:RenderControl()
pgroup = proxy:ProxyGroupGet( "net" )
pgroup:ProxyPathDepth( 3 )
pgroup:ProxyPathClear()
pgroup:ProxyPathAdd( "\\\\srv\\proxy\\" )


--[[
LoadedSub="edit"
LoadedTrack="Main"
HistoryCount="4"
LUTPath="/luts/"
GuidePath="/guides/"
LastSaved="20260304-101010"
LUT="/luts/a.cube"
LUTSLOT1="/luts/a.cube"
LUTSLOT2="/luts/b.cube"
GUIDE="/guides/g.gde"
GUIDESLOT1="/guides/g.gde"
--]]
