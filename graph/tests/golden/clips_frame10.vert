/* ---------vertex shader-------- */
void main()
{
  gl_TexCoord[0] = gl_MultiTexCoord0;
  gl_TexCoord[1] = gl_MultiTexCoord1;
  gl_TexCoord[2] = gl_MultiTexCoord2;
  gl_TexCoord[3] = gl_MultiTexCoord3;
  gl_TexCoord[4] = gl_MultiTexCoord4;
  gl_TexCoord[5] = gl_MultiTexCoord5;
  gl_TexCoord[6] = gl_MultiTexCoord6;
  gl_TexCoord[7] = gl_MultiTexCoord7;
  vec4 Loader1_library1_library11 = gl_ModelViewProjectionMatrix * gl_Vertex;
  vec4 ClipV1_sub = Loader1_library1_library11;
  vec4 vers1_sub = ClipV1_sub;
  vec4 ClipM1_sub = vers1_sub;
  vec4 TrackM1_sub = ClipM1_sub;
  gl_Position = TrackM1_sub;
}
