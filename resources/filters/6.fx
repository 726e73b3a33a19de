{
 "format": "tsn-fx",
 "version": 1,
 "filters": [
  {
   "name": "ToneCurve",
   "points": [
    [
     0,
     0.12
    ],
    [
     0.5,
     0.52
    ],
    [
     1,
     0.92
    ]
   ]
  },
  {
   "name": "ColorControls",
   "saturation": 0.8
  }
 ]
}
