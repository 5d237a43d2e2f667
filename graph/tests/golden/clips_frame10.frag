/* ---------fragment shader-------- */
uniform sampler2D tex1;

void main(){

 vec4 Loader1_library1_library11 = texture2D( tex1, gl_TexCoord[0].st );
float gammascale = 0.002 / 1.000000 / 0.600000;
float gain = 1.0 / ( 1.0 - pow( 10.0, ( 95.000000 - 685.000000 ) * gammascale ) );
float off = gain - 1.0;
 Loader1_library1_library11.r = pow( 10.0, ( Loader1_library1_library11.r * 1023.0 - 685.000000 ) * gammascale ) * gain - off;
 Loader1_library1_library11.g = pow( 10.0, ( Loader1_library1_library11.g * 1023.0 - 685.000000 ) * gammascale ) * gain - off;
 Loader1_library1_library11.b = pow( 10.0, ( Loader1_library1_library11.b * 1023.0 - 685.000000 ) * gammascale ) * gain - off;

  vec4 ClipV1_sub = Loader1_library1_library11;
  vec4 vers1_sub = ClipV1_sub;
  vec4 ClipM1_sub = vers1_sub;
  vec4 TrackM1_sub = ClipM1_sub;

  gl_FragColor = TrackM1_sub;
}
