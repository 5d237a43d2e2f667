/* ---------fragment shader-------- */
uniform sampler2D tex1;

void main(){

 vec4 Loader1_library2_library21 = texture2D( tex1, gl_TexCoord[0].st );

  vec4 ClipV2_sub = Loader1_library2_library21;
  if (gl_TexCoord[0].x < 0.100000 + -0.100000*gl_TexCoord[0].y ||       gl_TexCoord[0].x > 1.000000 + 0.000000*gl_TexCoord[0].y ||       gl_TexCoord[0].y < 0.000000 + 0.000000*gl_TexCoord[0].x ||       gl_TexCoord[0].y > 1.000000 + 0.000000*gl_TexCoord[0].x )
    ClipV2_sub = vec4(0.0,0.0,0.0,0.0);
ClipV2_sub = ClipV2_sub * vec4(1.250000, 1.000000, 1.000000, 1.0) + vec4(0.000000, 0.000000, 0.000000, 0.0);
ClipV2_sub = pow(max(ClipV2_sub, 0.0), vec4(1.000000, 0.500000, 1.000000, 1.0));
float lum = ClipV2_sub.r * 0.2125 + ClipV2_sub.g * 0.7154 + ClipV2_sub.b * 0.0721;
ClipV2_sub = mix(vec4(lum, lum, lum, ClipV2_sub.a), ClipV2_sub, 0.500000);
ClipV2_sub = ClipV2_sub * vec4(0.900000, 1.0, 1.100000, 1.0);
  vec4 vers2_sub = ClipV2_sub;
  vec4 ClipM2_sub = vers2_sub;
  vec4 TrackM1_sub = ClipM2_sub;

  gl_FragColor = TrackM1_sub;
}
