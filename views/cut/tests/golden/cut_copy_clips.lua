clip = track:ItemInsert( 0, OFFSET + 0 )
clip:OutPoint( clip:InPoint() + 10 )
temp = proj:DropPattern( "<temp>\\c0v0.1-4#.png" )
temp:Name( "c0v0_" )
temp:CreationInfo( <stamp> )
clip = track:ClipGet( OFFSET + 0 )
if clip == nil then
	clip = track:ItemInsert( temp, OFFSET + 0 )
	clip:OutPoint( clip:InPoint() + 10 )
else
	clip:VersionInsert( temp, 0 )
end
clip:VersionInPoint( 0, 0 )
clip = track:ItemInsert( 0, OFFSET + 1 )
clip:OutPoint( clip:InPoint() + 10 )
temp = proj:DropPattern( "<temp>\\c1v0.1-4#.png" )
temp:Name( "c1v0_" )
temp:CreationInfo( <stamp> )
clip = track:ClipGet( OFFSET + 1 )
if clip == nil then
	clip = track:ItemInsert( temp, OFFSET + 1 )
	clip:OutPoint( clip:InPoint() + 10 )
else
	clip:VersionInsert( temp, 0 )
end
clip:VersionInPoint( 0, 0 )
temp = proj:DropPattern( "<temp>\\c1v1.1-4#.png" )
temp:Name( "c1v1_" )
temp:CreationInfo( <stamp> )
clip = track:ClipGet( OFFSET + 1 )
if clip == nil then
	clip = track:ItemInsert( temp, OFFSET + 1 )
	clip:OutPoint( clip:InPoint() + 10 )
else
	clip:VersionInsert( temp, 1 )
end
clip:VersionInPoint( 1, 2 )
clip = track:ItemInsert( 0, OFFSET + 2 )
clip:OutPoint( clip:InPoint() + 10 )
temp = proj:DropPattern( "<temp>\\c2v0.1-4#.png" )
temp:Name( "c2v0_" )
temp:CreationInfo( <stamp> )
clip = track:ClipGet( OFFSET + 2 )
if clip == nil then
	clip = track:ItemInsert( temp, OFFSET + 2 )
	clip:OutPoint( clip:InPoint() + 10 )
else
	clip:VersionInsert( temp, 0 )
end
clip:VersionInPoint( 0, 0 )
