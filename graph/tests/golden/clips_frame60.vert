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
  vec4 Loader1_library2_library21 = gl_ModelViewProjectionMatrix * gl_Vertex;
  vec4 ClipV2_sub = Loader1_library2_library21;
  vec4 vers2_sub = ClipV2_sub;
  vec4 ClipM2_sub = vers2_sub;
  vec4 TrackM1_sub = ClipM2_sub;
  gl_Position = TrackM1_sub;
}
