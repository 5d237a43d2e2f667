/* ---------fragment shader-------- */
uniform float g_Loader1_library1_library11stockgamma;

void main(){

  vec4 Loader1_library1_library11 = vec4( g_Loader1_library1_library11stockgamma, 0.25, 0.5, 1.0 );
  vec4 ClipV1_sub = Loader1_library1_library11;
  vec4 vers1_sub = ClipV1_sub;
  vec4 ClipM1_sub = vers1_sub;
  vec4 TrackM1_sub = ClipM1_sub;

  gl_FragColor = TrackM1_sub;
}
