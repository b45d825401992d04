// Test support library: helpers shared by the test programs.
