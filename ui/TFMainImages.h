// The pictures of the main window: its tree's, by the nodes' image indexes, and its toolbar's.
#pragma once

class TImageList;

// Images 0 to 11 of the tree's nodes; 10 belongs to none and stays blank.
void AddTreeImages(TImageList& images);

// The toolbar buttons' pictures, in this order.
enum ToolImage { tiNew, tiExtend, tiStop, tiDelete, tiUpdate, tiSchedule, tiSearch };
void AddToolImages(TImageList& images);
