{
 "format": "tsn-fx",
 "version": 1,
 "filters": [
  {
   "name": "ColorControls",
   "saturation": 1.2,
   "contrast": 1.15
  },
  {
   "name": "Gamma",
   "power": 0.92
  }
 ]
}
