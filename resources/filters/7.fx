{
 "format": "tsn-fx",
 "version": 1,
 "filters": [
  {
   "name": "ColorControls",
   "saturation": 1.4,
   "contrast": 1.1
  }
 ]
}
