// The virtual board library; its parts are the other files of this folder.
