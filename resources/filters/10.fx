{
 "format": "tsn-fx",
 "version": 1,
 "filters": [
  {
   "name": "ToneCurve",
   "points": [
    [
     0,
     0.08
    ],
    [
     0.5,
     0.5
    ],
    [
     1,
     0.94
    ]
   ]
  },
  {
   "name": "ColorControls",
   "saturation": 0.9,
   "contrast": 0.95
  }
 ]
}
