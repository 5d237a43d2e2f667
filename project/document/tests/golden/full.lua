-- Pallex project --
-- Pallex build: 'Dec 15 2026' --
-- Project file version: '3.01' --
proj = App():Project()
proj:Name("reel")
proj:FPS(24.0000)
proj:Width(2048)
proj:Height(1080)
proj:FrameHold(2)
proj:HoldPrevious(true)
plate = proj:DropFiles( "\\shows\\reel\\plate.1001.dpx" )
if plate then
plate:UUID( "ldr-plate" )
plate:Name( "plate" )
plate:CreationInfo( "20260304-050607", "ana")
end
comp_v2 = proj:DropPattern( "Shots:comp\\comp_v2.1-10,12-20#.exr" )
if comp_v2 then
comp_v2:Conversion( 0, 95, 685, 0.600000, 1.000000 )
comp_v2:Settings( 1.0000, 1.0000, 0.5000 )
comp_v2:LUT( "Luts:film.cube" )
comp_v2:StereoMode("left.", "right.")
comp_v2:RefFilename( "Shots:ref/ref.####.dpx", 2, 1, 1001, 1100)
comp_v2:RefAudioFilename( "Media:comp.wav" )
comp_v2:Name( "comp_v2" )
comp_v2:CreationInfo( "20260304-050607", "ana")
end
sub = proj:SubCreate( "edit" )
sub:UUID( "lib-edit" )
track = sub:TrackCreate( "Main" )
track:UUID( "trk-1" )
track:Lock( "edit", "slip" )
clip = track:ItemInsert( plate )
clip:UUID( "clip-1" )
clip:InPoint( 10 )
clip:OutPoint( 20 )
clip:Dissolve( "in", 4 )
clip:VersionUUID( 0, "ver-0" )
clip:VersionInPoint( 0, 1001 )
clip:VersionUserFrame( 0, 1005 )
clip:VersionPrevAssign( 0, "bob" )
clip:VersionStatus( 0, "Approved" )
clip:VersionPrevStatus( 0, "Pending" )
clip:VersionColorAdjust( 0, 1.2500, 0.0, 1.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0, 1.0, -0.5000, 1.0, 1.0 )
clip:VersionStereoAdjust( 0, 0.125, 0.0, 1.0 )
clip:VersionCrop(0, 0, 0, 0, 0, 0, 0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 )
clip:VersionMarkerAdd(0, 1003)
clip:VersionMarkerAdd(0, 1012)
clip:VersionInsert( comp_v2, 1 )
clip:VersionInPoint( 1, 1 )
clip:VersionStatus( 1, "Pending" )
clip:VersionPrevStatus( 1, "Pending" )
clip = track:ItemInsert( comp_v2 )
clip:InPoint( 30 )
clip:OutPoint( 31 )
clip:Dissolve( "out", 2 )
clip:VersionInPoint( 0, 0 )
track = sub:TrackCreate( "Temp" )
sub:AudioLoad( "Media:sound\\edit.wav" )
sub:AudioSlip( "-0.500000" )
sub = proj:SubCreate( "alt" )
track = sub:TrackCreate( "Main" )
-------Render outs-------
rc = proj:RenderControl()
qin = rc:QueueCreate( "Dailies" )
qout = qin:OutputCreate( "frames" )
qout:Interface( "Sequence" )
qout:Format( "dpx" )
qout:Quality( 88 )
qout:KeyFrames( 25 )
qout:Width( 1920 )
qout:Height( 1080 )
qout:Bits( 10 )
qout:Aspect( 1.0000 )
qout:RescaleMode( "ASPECT" )
qout:StereoMode( "None" )
qout:FrameRate( 25.0000 )
qout:Filename( "Out:dailies\\frames.dpx" )
qout:Options( "timecode" )
qout = qin:OutputCreate( "half" )
qout:Interface( "AVI" )
qout:Format( "avi" )
qout:Quality( 90 )
qout:KeyFrames( 25 )
qout:Width( -50 )
qout:Height( 0 )
qout:Aspect( 1.0000 )
qout:RescaleMode( "FIT" )
qout:StereoMode( "Horizontal" )
qout:FrameRate( 25.0000 )
qout:ProcessAudio(1)
proj:StereoMode(3)


------- Player layouts -------
plc = proj:PlayerLayoutControl()
layout = plc:LayoutCreate( "review" )
view = layout:ViewerCreate( "left" )
view:Position( 1, 0 )
view:SourceReferenceName( "plate" )
view:FrameOffset( -3 )
view = layout:ViewerCreate( "right" )
view:Position( 2, 0 )
layout:ViewDimensions( -1, 10, 100, 200 )
layout = plc:LayoutCreate( "Default2" )
proj:AudioLock( 1 )
-------Proxy settings-------
proxy = proj:RenderControl()
pgroup = proxy:ProxyGroupGet( "local" )
pgroup:ProxyPathDepth( 4 )
pgroup:ProxyPathClear()
pgroup = proxy:ProxyGroupGet( "network" )
pgroup:ProxyPathDepth( 4 )
pgroup:ProxyPathClear()
pgroup:ProxyPathAdd( "C:\\Plx_Proxy\\" )
pgroup = proxy:ProxyGroupGet( "farm" )
pgroup:ProxyPathDepth( 2 )
pgroup:ProxyPathClear()
pgroup:ProxyPathAdd( "Proxy:\\half\\" )


--[[
LoadedSub="edit"
LoadedTrack="Main"
HistoryCount="7"
LUTPath="\luts\"
LastSaved="20261215-123456"
LUT="\luts\show.cube"
LUT="\luts\other.cube"
LUTSLOT1="\luts\show.cube"
GUIDE="\guides\frame.gde"
GUIDESLOT1="\guides\frame.gde"
--]]
