{
 "format": "tsn-fx",
 "version": 1,
 "filters": [
  {
   "name": "ColorControls",
   "saturation": 0,
   "contrast": 1.08
  }
 ]
}
