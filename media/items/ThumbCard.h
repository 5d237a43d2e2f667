#pragma once
// The card of a media item in a thumbnail view: shadow cards for an item with several comp
// references, the thumbnail picture (or the card's background), the selection overlay, the
// outline, the position marker of the current frame, the badge of an item processed outside,
// and above scale 0.9 the frame counter, file name, reference, comp, farm, audio and state
// texts. Geometry is the card rectangle of the item in the calling view's canvas coordinates;
// the view has set up its drawing through the current engine (CurrentEngine).
//
// Colours, fonts and the badge come from the skin's "ThumbItem.*" keys, resolved at every
// drawing; a key missing from the skin keeps its white default.
//
// Threads: main thread, inside the calling view's drawing.
class Thumb_Item;

// Alpha scales the picture and the outlines (1 for the cut view, 0.5 for carried cards).
// Selected draws the overlay and the reference texts and implies details; details adds the file
// name of the current frame.
void DrawThumbItem(Thumb_Item* item, float alpha, bool selected, bool details);
