// The shared GoogleTest library: GoogleTest and GoogleMock, linked whole; this unit only gives it a source.
