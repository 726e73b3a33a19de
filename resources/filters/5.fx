{
 "format": "tsn-fx",
 "version": 1,
 "filters": [
  {
   "name": "Sepia",
   "intensity": 0.8
  },
  {
   "name": "ColorControls",
   "contrast": 1.05
  }
 ]
}
