// placeholder until the numeric kernels land
